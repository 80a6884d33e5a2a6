// Vantorel as the program starts it, with the first-paint probe.

#include "firstpaint.h"
#include "window/form1.h"
#include "window/program.h"

int main(int argc, char* argv[])
{
    return runProgram(argc, argv,
                      [](Form1& window) { (new FirstPaint(window))->setParent(&window); });
}
