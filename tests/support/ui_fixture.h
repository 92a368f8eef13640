#pragma once

#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "support/temp_dir.h"

#include <memory>

namespace velorin::test {

// Preferences in a fresh folder and the UI settings read from them, built at
// first use so that a test can store values first.
class UiFixture : public TempDirTest {
protected:
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(
        tempPath(QStringLiteral("shared_preferences.json")),
        Preferences::Timing{.saveWindow = std::chrono::hours(1), .retryDelay = std::chrono::hours(1)});
    StateValue<SessionState> session{SessionState{}};

    UiSettings &settings() {
        if (!m_settings) m_settings = std::make_unique<UiSettings>(prefs, session);
        return *m_settings;
    }

private:
    std::unique_ptr<UiSettings> m_settings;
};

} // namespace velorin::test
