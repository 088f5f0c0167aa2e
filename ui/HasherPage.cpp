// The hasher page.

#include "ui/EncryptFrame.h"

void EncryptFrame::ComputeHashes() {
}
