// The decompressor's texts. Like fatal_error, these work before the GOT is fixed up.
#pragma once

extern "C" {

// Every character passes through here, and goes nowhere: the image knows no board's console.
// Put a breakpoint or a UART write in it to see them.
void output_hook(char character);

void put_string(const char* text);
}
