#pragma once

// The about box's falling letters, kept apart from the painting so that their arithmetic can be
// checked alone.

#include <cstdint>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

namespace askwell {

inline constexpr std::string_view kAnimationWord = "orv";
inline constexpr int kCharWidth = 8;
inline constexpr int kCharHeight = 12;
inline constexpr int kMaxDrops = 5000;
// Rows between a drop's head and the cell it erases behind it.
inline constexpr int kTrailLength = 40;

struct MatrixGrid {
    int columns = 0;
    int rows = 0;
    int drops = 0; // two per column, at most kMaxDrops
    friend bool operator==(const MatrixGrid&, const MatrixGrid&) = default;
};

// The grid for a window of this outer size.
MatrixGrid MatrixGridFor(int outerWidth, int outerHeight);

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct DropColours {
    Rgb head;
    Rgb trail; // a third as bright as the head
    friend bool operator==(const DropColours&, const DropColours&) = default;
};

// The green light of a drop of brightness 0 to 99.
DropColours DropColoursFor(int brightness);

// The row whose cell is blacked out when the head is at row: kTrailLength rows above it, wrapping
// round the matrixHeight + 1 rows a drop passes through.
int TrailEraseRow(int row, int matrixHeight);

struct TDrop {
    int column = 0;
    int row = 0;
    int period = 1;     // the drop moves one row every period steps (1 to 3)
    int brightness = 0; // 0 to 99
};

// One cell a step paints: a black cell, or a letter on black.
struct MatrixPaint {
    enum class Kind { Erase, Trail, Head };
    Kind kind = Kind::Erase;
    int x = 0;
    int y = 0;
    char letter = 0; // for Trail and Head
    Rgb colour;      // for Trail and Head
};

class LetterRain {
public:
    // A whole number from 0 to bound - 1; 0 for a bound below 1.
    using Random = std::function<int(int bound)>;

    // Without a random source, a generator seeded from the system is used.
    explicit LetterRain(Random random = {});

    // Takes the window's outer size, sets the step count to 0 and resets.
    void Start(int outerWidth, int outerHeight);
    // Lays out the grid for the size of the last start and drops two per column at random rows.
    void Reset();
    // Draws every drop and moves those whose period has come; returns the cells painted, in order.
    std::vector<MatrixPaint> Step();

    const MatrixGrid& Grid() const { return m_grid; }
    const std::vector<TDrop>& Drops() const { return m_drops; }
    int64_t Ticks() const { return m_ticks; }

private:
    int Next(int bound);

    Random m_random;
    std::mt19937 m_engine;
    int m_outerWidth = 0;
    int m_outerHeight = 0;
    MatrixGrid m_grid;
    std::vector<TDrop> m_drops;
    int64_t m_ticks = 0;
};

} // namespace askwell
