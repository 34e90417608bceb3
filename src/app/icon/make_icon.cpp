// Draws Tessmire's icon and writes it as a Windows .ico file: a dark tile, the
// colour of the program's panel, holding a mosaic of four small tiles in the
// blue of its controls, one of them amber. This is the icon's source; the .ico
// beside it is its output, built into the executable (tessmire.rc):
//
//   make_icon tessmire.ico
//
// Every size is drawn on its own pixel grid, so that edges fall on whole
// pixels and the small sizes stay sharp, and smoothed by 4x4 samples a pixel.
// Integer arithmetic only: any compiler on any machine writes the same bytes,
// and a test checks that the committed .ico is what this draws.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{

// The sizes Windows asks for: small and large icons at 100% to 200% scaling,
// 64 for Explorer's large view and 256 for its extra-large one.
const int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

struct Colour
{
    uint8_t r, g, b, a;
};
const Colour kNone = {0, 0, 0, 0};
const Colour kPanel = {0x1e, 0x24, 0x2e, 0xff}; // the tile
const Colour kEdge = {0x4a, 0x5a, 0x70, 0xff};  // its rim, so it shows on a dark taskbar
const Colour kBlue = {0x42, 0x96, 0xfa, 0xff};  // the controls' blue
const Colour kDeep = {0x2a, 0x5c, 0x9c, 0xff};  // the same, darker
const Colour kAmber = {0xf2, 0xb3, 0x3d, 0xff}; // one tile apart

const int kSub = 8; // positions are in eighths of a pixel

// A rectangle with rounded corners, in eighths of a pixel.
struct Shape
{
    int x0, y0, x1, y1, radius;
    Colour colour;

    bool Covers(int x, int y) const
    {
        if (x < x0 || x >= x1 || y < y0 || y >= y1)
            return false;
        // Outside the corner squares the rectangle is full; inside one, the
        // point must lie within the corner's circle.
        const int cx = x < x0 + radius ? x0 + radius : x >= x1 - radius ? x1 - radius : x;
        const int cy = y < y0 + radius ? y0 + radius : y >= y1 - radius ? y1 - radius : y;
        const long dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= (long)radius * radius;
    }
};

// The shapes of the icon at one size, bottom first, in eighths of a pixel.
std::vector<Shape> Layout(int size)
{
    const int inset = size / 16;                // clear margin round the tile
    const int rim = size >= 32 ? size / 32 : 1; // the rim's width
    const int corner = size * 3 / 16;           // the tile's rounding
    const int pad = size * 3 / 16;              // tile edge to mosaic
    const int inner = size - 2 * (inset + pad); // the mosaic's width
    int gap = size >= 16 ? size / 16 : 1;       // between the mosaic's tiles,
    if ((inner - gap) % 2 != 0)                 // widened by a pixel where the
        gap++;                                  // mosaic would sit off centre
    const int piece = (inner - gap) / 2;        // one mosaic tile
    const int start = inset + pad;
    const int second = start + piece + gap;
    const int round = size >= 48 ? size / 48 : 0; // the mosaic tiles' rounding

    std::vector<Shape> shapes;
    const int s = kSub;
    shapes.push_back({inset * s, inset * s, (size - inset) * s, (size - inset) * s, corner * s, kEdge});
    shapes.push_back({(inset + rim) * s, (inset + rim) * s, (size - inset - rim) * s, (size - inset - rim) * s,
                      (corner - rim) * s, kPanel});
    const Colour colours[2][2] = {{kBlue, kDeep}, {kDeep, kAmber}};
    const int at[2] = {start, second};
    for (int row = 0; row < 2; row++)
        for (int column = 0; column < 2; column++)
            shapes.push_back({at[column] * s, at[row] * s, (at[column] + piece) * s, (at[row] + piece) * s, round * s,
                              colours[row][column]});
    return shapes;
}

// The image, row by row from the top: each pixel the average of its 16 samples,
// the topmost shape's colour at each (transparent where none is).
std::vector<Colour> Draw(int size)
{
    const std::vector<Shape> shapes = Layout(size);
    std::vector<Colour> pixels((size_t)size * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
        {
            int r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                {
                    const int px = x * kSub + 1 + 2 * sx, py = y * kSub + 1 + 2 * sy;
                    Colour c = kNone;
                    for (const Shape& shape : shapes)
                        if (shape.Covers(px, py))
                            c = shape.colour;
                    if (c.a == 0)
                        continue;
                    r += c.r, g += c.g, b += c.b, covered++;
                }
            Colour& out = pixels[(size_t)y * size + x];
            if (covered > 0)
                out = {(uint8_t)((r + covered / 2) / covered), (uint8_t)((g + covered / 2) / covered),
                       (uint8_t)((b + covered / 2) / covered), (uint8_t)((covered * 255 + 8) / 16)};
        }
    return pixels;
}

void Put16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

void Put32(std::vector<uint8_t>& out, unsigned long value)
{
    Put16(out, (unsigned)(value & 0xffff));
    Put16(out, (unsigned)(value >> 16));
}

// One image as an icon resource holds it: a 32-bit bitmap of twice the height
// (colour rows, then the transparency mask's), rows from the bottom.
std::vector<uint8_t> IconImage(int size)
{
    const std::vector<Colour> pixels = Draw(size);
    const unsigned maskRow = (unsigned)((size + 31) / 32 * 4);
    std::vector<uint8_t> out;
    Put32(out, 40);             // BITMAPINFOHEADER
    Put32(out, (unsigned)size); // width
    Put32(out, (unsigned)size * 2);
    Put16(out, 1);  // planes
    Put16(out, 32); // bits a pixel
    Put32(out, 0);  // BI_RGB
    Put32(out, (unsigned long)size * size * 4 + maskRow * size);
    for (int i = 0; i < 4; i++)
        Put32(out, 0);
    for (int y = size - 1; y >= 0; y--)
        for (int x = 0; x < size; x++)
        {
            const Colour& c = pixels[(size_t)y * size + x];
            out.insert(out.end(), {c.b, c.g, c.r, c.a});
        }
    for (int y = size - 1; y >= 0; y--)
    {
        std::vector<uint8_t> row(maskRow, 0);
        for (int x = 0; x < size; x++)
            if (pixels[(size_t)y * size + x].a == 0)
                row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: make_icon OUT.ico\n");
        return 2;
    }
    const int count = (int)(sizeof(kSizes) / sizeof(kSizes[0]));
    std::vector<uint8_t> file;
    Put16(file, 0); // ICONDIR
    Put16(file, 1); // an icon
    Put16(file, (unsigned)count);
    std::vector<std::vector<uint8_t>> images;
    unsigned long offset = 6 + 16 * (unsigned long)count;
    for (int size : kSizes)
    {
        images.push_back(IconImage(size));
        file.push_back((uint8_t)(size % 256)); // 0 stands for 256
        file.push_back((uint8_t)(size % 256));
        file.push_back(0); // no palette
        file.push_back(0);
        Put16(file, 1);  // planes
        Put16(file, 32); // bits a pixel
        Put32(file, (unsigned long)images.back().size());
        Put32(file, offset);
        offset += (unsigned long)images.back().size();
    }
    for (const std::vector<uint8_t>& image : images)
        file.insert(file.end(), image.begin(), image.end());

    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), (std::streamsize)file.size());
    out.close();
    if (!out)
    {
        fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
