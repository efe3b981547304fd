/*
 * Checks the icon lookup by name. Every picture the windows ask for must resolve, draw visible
 * pixels at its exact size and stay sharp at 200 %. Every name in IconNames() must have a compiled
 * resource file, the paired group pictures must differ, and names outside the table must give null
 * results. HasVisiblePixel is the shared test: a pixmap counts as drawn when any pixel has
 * non-zero alpha.
 */
#include "ui/desktop/icons.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string_view>

namespace askwell {
namespace {

// Converting to ARGB32 lets qAlpha read a real alpha whatever the source format. The scan stops at
// the first visible pixel; an empty or fully transparent pixmap gives false.
bool HasVisiblePixel(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// A picture name and the logical size it is drawn at.
struct PictureCase {
    std::string_view name;
    QSize size;
};

// The names the windows ask for, written out here rather than taken from IconNames(), so dropping
// one from the table in icons.cpp fails.
constexpr PictureCase kWindowPictures[] = {
    {"chat128", kGroupPictureSize},
    {"chat128 (2)", kGroupPictureSize},
    {"image128", kGroupPictureSize},
    {"image128 (2)", kGroupPictureSize},
    {"audio128", kGroupPictureSize},
    {"audio128 (2)", kGroupPictureSize},
    {"new", kSmallIconSize},
    {"open", kSmallIconSize},
    {"save", kSmallIconSize},
    {"exit", kSmallIconSize},
    {"help", kSmallIconSize},
    {"feedback", kSmallIconSize},
    {"about", kSmallIconSize},
    {"flag", kSmallIconSize},
    {"send48", {24, 24}},
    {"save48", kSmallIconSize},
    {"search", kSmallIconSize},
    {"arrow_refresh", kSmallIconSize},
    {"add32", kSmallIconSize},
    {"delete32", kSmallIconSize},
    {"hint", kSmallIconSize},
    {"ai32", kSmallIconSize},
    {"play", kSmallIconSize},
    {"stop", kSmallIconSize},
    {"record", kSmallIconSize},
    {"close", {22, 22}},
    {"Item35", kSmallIconSize},
    {"arrow", kSmallIconSize},
    {"cut", kSmallIconSize},
    {"copy", kSmallIconSize},
    {"paste", kSmallIconSize},
    {"delete", kSmallIconSize},
    {"select_all", kSmallIconSize},
    {"link", {48, 48}},
    {"like", {32, 32}},
    {"dislike", {32, 32}},
    {"AppIcon", {32, 32}},
    {"logo", {344, 105}},
    {"cat", {320, 214}},
};

TEST(Icons, EveryWindowPictureRendersAtItsSize) {
    for (const PictureCase& c : kWindowPictures) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_TRUE(HasIcon(c.name));
        // AppPicture draws the named picture at the requested size.
        const QPixmap pixmap = AppPicture(c.name, c.size);
        ASSERT_FALSE(pixmap.isNull());
        // deviceIndependentSize divides by the device pixel ratio, so the check also holds on
        // high-DPI screens.
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), c.size);
        EXPECT_TRUE(HasVisiblePixel(pixmap));

        const QIcon icon = AppIcon(c.name);
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(HasVisiblePixel(icon.pixmap(kSmallIconSize)));
        // The disabled-mode pixmap must draw something too, not a blank.
        EXPECT_TRUE(HasVisiblePixel(icon.pixmap(kSmallIconSize, QIcon::Disabled)));
        // Sharp at 200 % like an icon made from the file at once: twice the pixels, same place.
        const QPixmap sharp = icon.pixmap(kSmallIconSize, 2.0);
        // A QIcon built straight from the resource file is the reference for the 2x size.
        const QPixmap direct = QIcon(IconResourcePath(c.name)).pixmap(kSmallIconSize, 2.0);
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
        EXPECT_EQ(sharp.size(), direct.size());
        // Painting onto a transparent pixmap checks the paint path as well as pixmap().
        QPixmap painted(kSmallIconSize);
        painted.fill(Qt::transparent);
        QPainter painter(&painted);
        icon.paint(&painter, painted.rect());
        painter.end();
        EXPECT_TRUE(HasVisiblePixel(painted));
    }
}

TEST(Icons, EveryKnownNameHasItsCompiledResource) {
    // Catches a name added to the table without its file in the resource list, or the reverse typo.
    for (std::string_view name : IconNames()) {
        SCOPED_TRACE(std::string(name));
        const QString path = IconResourcePath(name);
        // An empty path means the name has no resource entry.
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

TEST(Icons, GroupPairsShowTwoDifferentLooks) {
    for (std::string_view group : {"chat128", "image128", "audio128"}) {
        SCOPED_TRACE(std::string(group));
        const std::string inactive = std::string(group) + " (2)";
        // A "(2)" name maps to the group's stem with "_2.svg" under ":/icons/". The two pictures
        // are then compared pixel by pixel and must differ.
        EXPECT_EQ(IconResourcePath(inactive), QStringLiteral(":/icons/") +
                                                  QString::fromUtf8(group.data(), int(group.size())) +
                                                  QStringLiteral("_2.svg"));
        EXPECT_NE(AppPicture(group, kGroupPictureSize).toImage(),
                  AppPicture(inactive, kGroupPictureSize).toImage());
    }
}

TEST(Icons, UnknownNamesGiveNothing) {
    // Only the exact names resolve: neither file stems nor near-misses of a name.
    for (std::string_view name : {"", "nope", "chat128(2)", "chat128_2", "CHAT128", "item35", " send48",
                                  "icons/help", "../askwell"}) {
        SCOPED_TRACE(std::string(name));
        EXPECT_FALSE(HasIcon(name));
        EXPECT_TRUE(IconResourcePath(name).isEmpty());
        EXPECT_TRUE(AppIcon(name).isNull());
        EXPECT_TRUE(AppPicture(name, kSmallIconSize).isNull());
    }
    // A zero width gives a null picture even for a known name.
    EXPECT_TRUE(AppPicture("help", QSize(0, 16)).isNull());
}

TEST(Icons, ApplicationIconOffersFixedSizes) {
    const QIcon icon = ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // Both ends of the fixed sizes must be listed. 48 × 48 is only checked by drawing.
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_TRUE(HasVisiblePixel(icon.pixmap(QSize(48, 48))));
}

} // namespace
} // namespace askwell
