#pragma once

#include "data/local/storage_health.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace velorin {

class AppLocalizations;
class LocaleSource;
class Overlay;
class OverlayHost;

// One persistent notice while arriving messages cannot be stored, saying
// why; it goes once they have been stored after all.
class StorageNotice : public QObject {
    Q_OBJECT
public:
    StorageNotice(std::shared_ptr<StorageHealth> health, OverlayHost &overlays,
                  std::shared_ptr<const LocaleSource> locale, QObject *parent = nullptr);

    // The notice's text for a problem; empty for none.
    static QString textOf(StorageHealth::Problem problem, const AppLocalizations &strings);

private:
    void show(StorageHealth::Problem problem);

    std::shared_ptr<StorageHealth> m_health;
    OverlayHost &m_overlays;
    std::shared_ptr<const LocaleSource> m_locale;
    QPointer<Overlay> m_shown;
};

} // namespace velorin
