#include "CommandLine.h"
#include "GuiMain.h"

#include <cstring>

int main(int argc, char** argv) {
    // The headless subcommands first: they run without a display and
    // without the window's application object.
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0)
        return RunChecked("tesk info", RunInfoCommand, argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0)
        return RunChecked("tesk render", RunRenderCommand, argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return RunChecked("tesk convert", RunConvertCommand, argc - 2, argv + 2);
    return RunChecked("tesk", RunGuiApplication, argc, argv);
}
