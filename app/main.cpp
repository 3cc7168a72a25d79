#include "CommandLine.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) return RunInfoCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: tesk info FILE [--grid]\n");
    return 2;
}
