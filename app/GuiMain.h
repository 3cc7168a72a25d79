// The window: `tesk [FILE...]` opens the files; the print switches
// (`--print FILE`, `--print-to PRINTER FILE`, classic `/p FILE` and
// `/pt FILE PRINTER`) print without a dialog and end the run.
#pragma once

int RunGuiApplication(int argc, char** argv);
