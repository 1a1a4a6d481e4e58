// SPDX-License-Identifier: GPL-3.0-or-later
// Where the catalogue is found: beside the program, else where it is installed.
#include "random_source/CatalogueLocation.h"
#include "random_source/Error.h"
#include "tests/support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlar {
namespace {

// A prefix with bin/ for the program and share/quenlar/ for the installed catalogue.
class CatalogueLocation : public ::testing::Test {
protected:
    CatalogueLocation()
    {
        // GoogleTest allows no fatal assertion in a constructor, so the two directory checks use
        // EXPECT. A failed mkpath is reported, but the test still runs on a partly built prefix.
        EXPECT_TRUE(QDir(m_prefix.path()).mkpath(QStringLiteral("bin")));
        EXPECT_TRUE(QDir(m_prefix.path()).mkpath(QStringLiteral("share/quenlar")));
    }

    QString path(const QString& relative) const { return m_prefix.filePath(relative); }
    // Each file is created empty. The cases differ only in which of the two Services.xml files
    // exists.
    void create(const QString& relative) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_prefix;
    // Members are initialised in declaration order, so m_prefix exists before path() builds bin
    // from it. Placing bin above m_prefix would call filePath on an unconstructed QTemporaryDir.
    const QString bin = path(QStringLiteral("bin"));
};

TEST_F(CatalogueLocation, besideTheProgram_winsOverTheInstalledOne)
{
    create(QStringLiteral("bin/Services.xml"));
    create(QStringLiteral("share/quenlar/Services.xml"));
    EXPECT_EQ(locateCatalogue(bin), QDir(bin).filePath(QStringLiteral("Services.xml")));
}

TEST_F(CatalogueLocation, noneBesideTheProgram_takesTheInstalledOne)
{
    create(QStringLiteral("share/quenlar/Services.xml"));
    EXPECT_EQ(locateCatalogue(bin), path(QStringLiteral("share/quenlar/Services.xml")));
}

// Neither place holds Services.xml here. The error must be ObjectNotSet, and its message must name
// both paths that were tried: bin/Services.xml and share/quenlar/Services.xml under the prefix.
// FAIL() is reached only if locateCatalogue returns instead of throwing.
TEST_F(CatalogueLocation, neither_raisesObjectNotSetNamingBothPlaces)
{
    try {
        locateCatalogue(bin);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ObjectNotSet);
        EXPECT_TRUE(e.message().contains(QDir(bin).filePath(QStringLiteral("Services.xml"))))
            << e.what();
        EXPECT_TRUE(e.message().contains(path(QStringLiteral("share/quenlar/Services.xml"))))
            << e.what();
    }
}

} // namespace
} // namespace quenlar
