/*
 * Loads JSON files from a temporary root through CZelFile and checks the body of a wrapped, a
 * plain, a truncated and an absent document.
 */
#include "CZelFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Path.h"

using ZEL::CZelFile;

TEST(CZelFileTest, BodyIsTheBodyMemberOrTheWholeDocument)
{
    QW::Path::CScopedRoot root;
    // Each stream is a temporary, so its file is flushed and closed before CZelFile reads it.
    std::ofstream(root("/models.json")) << R"({"Version":1,"Body":{"Modules":[{"Name":"b"},{"Name":"a"}]}})";
    std::ofstream(root("/plain.json")) << R"({"Modules":[{"Name":"c"}]})";
    std::ofstream(root("/broken.json")) << R"({"Body":)";

    const CZelFile models("/models.json");
    ASSERT_TRUE(models.IsLoaded());
    ASSERT_EQ(models.Body()["Modules"].Length(), 2u);
    EXPECT_EQ(models.Body()["Modules"][0]["Name"].ToString(), "b");
    EXPECT_FALSE(models.Body().KeyExists("Version"));

    const CZelFile plain("/plain.json");
    EXPECT_EQ(plain.Body()["Modules"][0]["Name"].ToString(), "c");

    for (const char* path : {"/broken.json", "/missing.json"})
    {
        const CZelFile bad(path);
        EXPECT_FALSE(bad.IsLoaded()) << path;
        EXPECT_TRUE(bad.Body().IsNull()) << path;
        // A null body can still be indexed, so a lookup after a failed load gives null again.
        EXPECT_TRUE(bad.Body()["Modules"].IsNull()) << path;
    }
}
