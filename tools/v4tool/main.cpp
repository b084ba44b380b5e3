/*
 * Hands the command-line arguments, without the program name, to runV4Tool.
 */
#include <iostream>

#include "V4Tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return ferrow::tools::runV4Tool(args, std::cout, std::cerr);
}
