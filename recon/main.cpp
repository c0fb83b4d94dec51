/*
 * The program's entry point passes its arguments to tovan_main and returns its result as the exit
 * status.
 */
#include "tovan.h"

int main(int argc, char** argv) { return tovan_main(argc, argv); }
