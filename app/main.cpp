#include "CommandLine.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) return RunInfoCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return RunRenderCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: tesk info FILE [--grid]\n       tesk render FILE [options]\n");
    return 2;
}
