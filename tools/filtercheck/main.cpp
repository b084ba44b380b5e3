/*
 * Passes the arguments after the program name to runFilterCheck and exits with its result.
 */
#include <iostream>

#include "FilterCheck.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return ferrow::tools::runFilterCheck(args, std::cout, std::cerr);
}
