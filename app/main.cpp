#include "CommandLine.h"
#include "QtModule.h"

#include <cstring>

namespace {

// The window runs in the Qt module; --help and --version are answered here,
// without loading it.
int RunWindow(int argc, char** argv) {
    if (int nExit = 0; AnswerHelpOrVersion(argc, argv, nExit)) return nExit;
    return RunInQtModule("tesk", &STeskQtModule::pfnRunGui, argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    // The headless subcommands first: they run without a display and
    // without the window's application object.
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0)
        return RunChecked("tesk info", RunInfoCommand, argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0)
        return RunChecked("tesk render", RunRenderCommand, argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return RunChecked("tesk convert", RunConvertCommand, argc - 2, argv + 2);
    return RunChecked("tesk", RunWindow, argc, argv);
}
