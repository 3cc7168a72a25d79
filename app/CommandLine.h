// The headless subcommands of tesk; they need no display.
#pragma once

int RunInfoCommand(int argc, char** argv);
int RunRenderCommand(int argc, char** argv);
