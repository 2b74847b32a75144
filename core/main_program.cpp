/*
 * Defines the scanner's shared state and its two entry routines: StartProgram sets up the process,
 * console and utilities in that order, and MainProgram halts with exit code 0.
 */
#include "core/main_program.h"

#include "core/console_utils.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

ScanOptionsT ScanOptions;
ScanCountersT ScanCounters;
Text VersionText;
int NameColumnWidth = 45;
Text StartDir;
std::string ScanRoot;
Text QuarantineDir;
ExcludeListT ExcludeList;
// Starts false; FindDosEntryPoint sets it for each file whose entry a rule fixed.
bool EntryFound = false;

void StartProgram(int argc, char** argv) {
  ProcessInit(argc, argv);
  ConsoleInit();
  InitUtilities();
}

void MainProgram() { HaltProgram(0); }
