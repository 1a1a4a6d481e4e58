// SPDX-License-Identifier: GPL-3.0-or-later
// The window's icon in the sizes that menus and title bars use.
#include "test_window/ApplicationIcon.h"
#include "test_window/frmMain.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenlar {
namespace {

TEST(ApplicationIcon, theWindowCarriesTheIconInTheSizesOfMenusAndTitleBars)
{
    const QIcon icon = applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // Drawn, not blank: the 16-pixel image has the background colour in its corner pixel.
    const QImage small = icon.pixmap(QSize(16, 16)).toImage();
    ASSERT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(small.pixelColor(8, 1), QColor(0x1f, 0x5c, 0xb8));

    // The window takes it once it has been drawn.
    QTemporaryDir folder;
    frmMain form(
        test::windowEnvironment(folder.path(), std::make_shared<test::RecordingReporter>()));
    form.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.windowIcon().availableSizes() == sizes; }))
        << form.windowIcon().availableSizes().size();
}

} // namespace
} // namespace quenlar
