#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

// The user's avatar: one part or colour id per field and the blush flag. The
// same JSON form is kept in the preferences and sent to the phone.
struct AvatarConfig {
    QString skin = QStringLiteral("s3");
    QString hairColor = QStringLiteral("h3");
    QString eyeColor = QStringLiteral("e2");
    QString clothingColor = QStringLiteral("c1");
    QString background = QStringLiteral("b2");
    QString face = QStringLiteral("oval");
    QString ears = QStringLiteral("medium");
    QString nose = QStringLiteral("button");
    QString eyes = QStringLiteral("almond");
    QString brows = QStringLiteral("soft");
    QString mouth = QStringLiteral("smile");
    QString hair = QStringLiteral("short");
    QString facialHair = QStringLiteral("none");
    QString glasses = QStringLiteral("none");
    QString headwear = QStringLiteral("none");
    QString earrings = QStringLiteral("none");
    QString piercing = QStringLiteral("none");
    QString tattoo = QStringLiteral("none");
    QString freckles = QStringLiteral("none");
    QString age = QStringLiteral("young");
    QString clothing = QStringLiteral("crew");
    bool blush = true;

    // One optional value per field, for `copyWith`.
    struct Changes {
        std::optional<QString> skin, hairColor, eyeColor, clothingColor, background, face, ears, nose, eyes, brows,
            mouth, hair, facialHair, glasses, headwear, earrings, piercing, tattoo, freckles, age, clothing;
        std::optional<bool> blush;
    };

    // Never fails: a member that is missing, not a text, or an id its table
    // lacks keeps the field's default; "bl" counts only as a JSON boolean
    // (else true). Other members are ignored.
    static AvatarConfig fromJson(const nlohmann::ordered_json &json);
    // The 22 members "sk" to "bl" in field order.
    nlohmann::ordered_json toJson() const;
    // The compact text of `toJson`.
    QString encode() const;
    // None for an absent or empty text, text that is not JSON, or JSON that
    // is not an object.
    static std::optional<AvatarConfig> tryDecode(const std::optional<QString> &text);
    // This configuration with every given value in place; nothing is checked.
    AvatarConfig copyWith(const Changes &changes) const;
    // Every part and colour drawn uniformly; each optional feature shows only
    // with its own chance, else it is "none" ("young" for age).
    static AvatarConfig random();

    friend bool operator==(const AvatarConfig &, const AvatarConfig &) = default;
};

} // namespace velorin
