/*
 * Checks how the files named when the program is started become shared items. filesFromArguments
 * turns the arguments into absolute paths; a ShareIntake then keeps those of its own start as
 * initial items and announces each later list through its received signal.
 */
#include "infra/desktop/share_intake.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(ShareIntake, EveryArgumentButTheTrayOptionIsAFileMadeAbsoluteAgainstTheStartsFolder) {
    const QString folder = QStringLiteral("/home/eva/Documents");
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList files;
    };
    const Case cases[] = {
        {"NoArguments", {}, {}},
        {"OnlyTheTrayOption", {QStringLiteral("--start-in-tray")}, {}},
        {"RelativeAbsoluteAndUp",
         {QStringLiteral("photo 1.jpg"), QStringLiteral("--start-in-tray"),
          QStringLiteral("/tmp/b.pdf"), QStringLiteral("../c.txt"), QString()},
         {QStringLiteral("/home/eva/Documents/photo 1.jpg"), QStringLiteral("/tmp/b.pdf"),
          QStringLiteral("/home/eva/c.txt")}},
        {"AnOptionLikeNameIsStillAPath", {QStringLiteral("--help")},
         {QStringLiteral("/home/eva/Documents/--help")}},
    };
    for (const auto &c : cases) EXPECT_EQ(ShareIntake::filesFromArguments(c.arguments, folder), c.files) << c.name;
}

TEST(ShareIntake, TheStartsFilesAreItsInitialItemsAndEachLaterListOneDelivery) {
    ShareIntake intake({QStringLiteral("/a.jpg"), QStringLiteral("/b.pdf")});
    const QList<SharedItem> initial{{SharedItem::Kind::file, QStringLiteral("/a.jpg")},
                                    {SharedItem::Kind::file, QStringLiteral("/b.pdf")}};
    EXPECT_EQ(intake.initialItems(), initial);
    QList<QList<SharedItem>> deliveries;
    QObject::connect(&intake, &ShareIntake::received, [&](const QList<SharedItem> &items) { deliveries.append(items); });
    // An empty list must not emit the signal, which is why only one delivery is counted below.
    intake.deliver({});
    intake.deliver({QStringLiteral("/c.mp4")});
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries.front(), (QList<SharedItem>{{SharedItem::Kind::file, QStringLiteral("/c.mp4")}}));
}

} // namespace
} // namespace velorin
