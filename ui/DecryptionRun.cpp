// The decryption run.

#include "ui/EncryptFrame.h"

void EncryptFrame::DecryptFiles() {
}
