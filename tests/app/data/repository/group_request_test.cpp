/*
 * Checks that a group request survives the trip to its stored JSON text and back, and that
 * incomplete or wrongly typed text reads as none.
 */
#include "data/repository/group_request.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(GroupRequestTest, AWaitingRequestReadsBackAsStoredAndAnUnreadableOneAsNone) {
    const GroupRequest request{{QStringLiteral("420222"), QStringLiteral("420111")}, QStringLiteral("Výlet \"na chatu\"")};
    EXPECT_EQ(request.toStored(),
              QStringLiteral("{\"name\":\"Výlet \\\"na chatu\\\"\",\"members\":[\"420222\",\"420111\"]}"));
    const auto back = GroupRequest::fromStored(request.toStored());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->members, request.members);
    EXPECT_EQ(back->name, request.name);

    // In turn: no text, an array at the top, no members, a number as name, a number among the
    // members, and a string where the member array belongs.
    for (const char *stored : {"", "[]", "{\"name\":\"x\"}", "{\"name\":1,\"members\":[]}",
                               "{\"name\":\"x\",\"members\":[1]}", "{\"name\":\"x\",\"members\":\"420111\"}"})
        EXPECT_FALSE(GroupRequest::fromStored(QString::fromUtf8(stored)).has_value()) << stored;
}

} // namespace
} // namespace velorin
