// kelmaro-render --help: the usage, every option, the exit status and the examples.

#include "app/render_options.h"
#include "engine/examples.h"

#include <iostream>

// Three parts go to standard output in turn: the synopsis that main also prints after a wrong
// command line, a fixed text, and the example names taken from the table at run time. main calls
// this as soon as parsing reports help, before RenderOutputs opens anything, so asking for help
// creates no file. ReadArguments stops at --help: a bad argument after it goes unnoticed, while
// one before it is reported on standard error and this text is not shown.
void PrintRenderHelp()
{
    // The synopsis ends with a line break and the raw literal begins with one, which gives the
    // blank line between them. Quotes and backslashes need no escaping in the literal, but a
    // closing parenthesis directly followed by a double quote would end it early. Limits are typed
    // by hand here: 1 to 256 threads and 1 to 1000000 dpi repeat the checks in ApplyValue, so a
    // change there must be made here too. The background value is the signed reading of
    // 0x8000000A: -2147483648 + 10 = -2147483638.
    std::cout << kRenderUsage << R"(
Draws the Mandelbrot set exactly as the program's "Zeichne das Fractal" does,
into a grid of WxH colour values instead of a window.

What to draw:
  --example NAME     use the six field texts of the example NAME (exact name,
                     case-sensitive; see the list below). This is the default,
                     with the first example.
  --fields R1 R2 I1 I2 DEPTH COLORDEPTH
                     use these six texts for "Real von", "bis", "Imaginär von",
                     "bis", "Iterationstiefe" and "Farbtiefe", exactly as given
                     (texts may be empty or start with "-").
  --params FILE      take the parameters from a parameter file (as written by
                     --save-params): UTF-8 text, one "key = value" a line, "#"
                     starts a comment. Options on the command line win.
  --from PICTURE.png take the parameters from a PNG file kelmaro-render wrote:
                     its text chunks hold them. Options on the command line
                     win, so another --size or --out redraws the same picture.
  --mode bunt|rotgruen
                     colour mode (default bunt). rotgruen sets the depth to
                     1000 and ignores the DEPTH text.
  --size WxH         size of the drawing area in pixels, each 0 to 100000
                     (default 552x516). A zero size fails in the step division.
                     The grid is never held whole: the files get each row as
                     the drawing finishes it, so memory stays small at any size.
  --separator C      the decimal separator for the four bounds (default ",").
                     With --example the example's bounds are written with it.

What to write (a FILE of "-" is standard output; only one output can go there):
  --values FILE      write the WxH values as little-endian signed 32-bit
                     integers, rows top to bottom (4 bytes a pixel). Pixels
                     never drawn keep the background value -2147483638
                     (0x8000000A).
  --out FILE.bmp|FILE.png
                     write the drawing area as the window shows it (the
                     background as the system colour clActiveBorder): a name
                     ending in .bmp gives a 24-bit BMP file, one ending in .png
                     an 8-bit RGB PNG file with the same pixels (the extension
                     in any case). A PNG file also holds the parameters in its
                     text chunks (keys "kelmaro:real-from" and so on, see
                     --save-params), for --from. A BMP file can state at most
                     4 GiB; a zero size gives an empty file.
  --format png|bmp   the picture's format whatever its name; needed for a name
                     with another extension. For --out - the default is png.
                     A BMP file on standard output is written top-down.
  --dpi N            the print resolution, written into the picture (PNG pHYs,
                     BMP pixels per metre); 1 to 1000000.
  --save-params FILE write the parameters the run draws with as a parameter file.

How to draw:
  --threads N        threads of the fast renderer and of the PNG compression,
                     1 to 256 (default: one per processor core the program may
                     run on).
  --simd SET         instruction set of the fast renderer: avx512, avx2 or
                     portable (default: the environment variable KELMARO_SIMD,
                     else the best the processor has).
  --reference        draw with the reference renderer, one step at a time in
                     the software extended model. The values are the same.
  --quiet            show no progress line. Without it, a drawing that runs
                     longer than a second shows one line on standard error
                     while standard error is a terminal: rows done, percent,
                     time so far and, once it can be estimated, time left,
                     updated a few times a second and removed at the end.
  -h, --help         show this text.
  --version          show the program's name and version.

Options take their value as the next argument or after "=" (--size=800x600);
"--" ends the options.

The files are created before the drawing starts; each replaces an existing
file of its name only once complete, so a failed write leaves it as it was.
Interrupted by SIGINT (Ctrl-C), SIGTERM or SIGHUP, the program removes the
files it has not finished and ends with 128 + the signal's number.

Exit status: 0 when the drawing is complete; 1 when a field text is rejected
or the arithmetic fails (the message is printed, the values drawn so far are
still written), when a file cannot be read, created or written (the message
names it and the system's reason), or when the --from picture holds no
parameters; 2 for bad options or a bad line in the --params file.

Redraw a picture at poster size from its own parameters, for print at 300 dpi:
  kelmaro-render --example "Spiralnebel 1" --size 800x600 --out klein.png
  kelmaro-render --from klein.png --size 40000x30000 --dpi 300 --out poster.png

Examples:
)";
    // The names come from the same table whose entry 0 Merge uses when no example is chosen, so
    // the first name listed is the default that the text above speaks of, and reordering the table
    // changes that default. The two leading spaces are layout and not part of a name; a name with
    // a space in it, such as "Spiralnebel 1", has to be quoted in the shell to arrive as one
    // argument.
    for (const Example& example : Examples())
        std::cout << "  " << example.name << '\n';
}
