#pragma once

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin::platform {

struct MethodCallResult {
    bool ok = false;
    QVariant value;
    QString error;

    static MethodCallResult success(QVariant v = {}) { return {true, std::move(v), {}}; }
    static MethodCallResult failure(QString e) { return {false, {}, std::move(e)}; }
};

// The native side of a named channel: answers one method call.
using MethodCallHandler =
    std::function<QCoro::Task<MethodCallResult>(const QString &method, const QVariant &arguments)>;

} // namespace velorin::platform
