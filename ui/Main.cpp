#include "platform/HugePages.h"
#include "ui/Platform.h"

int main(int argc, char** argv) {
    restartWithHugePagesIfUseful(argv);
    return runProgram(argc, argv);
}
