// The program: the start-up steps of the utilities and the DOS signature table, then the run.
#include "app/main_program.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  MainProgram();
}
