#include "platform/process.h"
#include "shell/startup.h"

int main(int argc, char** argv) { melo::EndProcess(melo::RunMelodeck(argc, argv)); }
