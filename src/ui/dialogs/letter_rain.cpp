/*
 * Computes the about box's falling letters as plain data: a grid from the window size, colours
 * from a brightness, and for each step the list of cells to erase or paint. Start stores the size
 * and calls Reset, which places the drops. Each Step then paints every drop and moves on those
 * whose period divides the tick count. Random numbers come from the given source, or else from a
 * system-seeded Mersenne Twister.
 */
#include "ui/dialogs/letter_rain.h"

#include <algorithm>
#include <utility>

namespace askwell {

MatrixGrid MatrixGridFor(int outerWidth, int outerHeight) {
    MatrixGrid grid;
    // Negative sizes count as 0. For example, 800 by 600 gives 100 columns, 50 rows and 200 drops.
    grid.columns = std::max(outerWidth, 0) / kCharWidth;
    grid.rows = std::max(outerHeight, 0) / kCharHeight;
    grid.drops = std::min(2 * grid.columns, kMaxDrops);
    return grid;
}

DropColours DropColoursFor(int brightness) {
    // Brightness 50 gives b = 127, head (74, 127, 49), d = 42 and trail (24, 42, 16).
    const int b = brightness * 255 / 100;
    const int d = b / 3;
    return {{b * 150 / 255, b, b * 100 / 255}, {d * 150 / 255, d, d * 100 / 255}};
}

int TrailEraseRow(int row, int matrixHeight) {
    // The cycle is at least 1, so the loop ends even for a negative height.
    const int cycle = std::max(matrixHeight + 1, 1);
    int t = row - kTrailLength;
    // Row 5 with height 50: 5 - 40 = -35, plus 51 gives 16.
    while (t < 0) {
        t += cycle;
    }
    return t;
}

LetterRain::LetterRain(Random random) : m_random(std::move(random)), m_engine(std::random_device{}()) {}

int LetterRain::Next(int bound) {
    // A bound below 1 gives 0 without consulting the source.
    if (bound < 1)
        return 0;
    if (m_random)
        return m_random(bound);
    return std::uniform_int_distribution<int>(0, bound - 1)(m_engine);
}

void LetterRain::Start(int outerWidth, int outerHeight) {
    m_ticks = 0;
    m_outerWidth = outerWidth;
    m_outerHeight = outerHeight;
    Reset();
}

void LetterRain::Reset() {
    m_grid = MatrixGridFor(m_outerWidth, m_outerHeight);
    m_drops.clear();
    m_drops.reserve(static_cast<size_t>(m_grid.drops));
    // A window narrower than one cell has no columns to put drops in.
    for (int i = 0; i < m_grid.drops; ++i) {
        TDrop drop;
        // Drops i and i + columns share a column, which gives the two drops per column.
        drop.column = i % m_grid.columns;
        drop.row = Next(m_grid.rows);
        drop.period = Next(3) + 1;
        drop.brightness = Next(100);
        m_drops.push_back(drop);
    }
}

std::vector<MatrixPaint> LetterRain::Step() {
    std::vector<MatrixPaint> paints;
    paints.reserve(m_drops.size() * 3);
    for (TDrop& drop : m_drops) {
        // One random letter per drop per step, used for both its trail and its head cells.
        const char letter =
            kAnimationWord[static_cast<size_t>(Next(static_cast<int>(kAnimationWord.size())))];
        const int x = drop.column * kCharWidth;
        const DropColours colours = DropColoursFor(drop.brightness);
        paints.push_back(
            {MatrixPaint::Kind::Erase, x, TrailEraseRow(drop.row, m_grid.rows) * kCharHeight, 0, {}});
        // The trail cell sits one row above the head and is skipped while the head is on the top
        // row.
        if (drop.row > 0)
            paints.push_back(
                {MatrixPaint::Kind::Trail, x, (drop.row - 1) * kCharHeight, letter, colours.trail});
        paints.push_back({MatrixPaint::Kind::Head, x, drop.row * kCharHeight, letter, colours.head});

        if (m_ticks % drop.period == 0) {
            ++drop.row;
            // A head is drawn on rows 0 to rows + 1; it then restarts at row 0 with a new period
            // and brightness.
            if (drop.row > m_grid.rows + 1) {
                drop.row = 0;
                drop.period = Next(3) + 1;
                drop.brightness = Next(100);
            }
        }
    }
    ++m_ticks;
    return paints;
}

} // namespace askwell
