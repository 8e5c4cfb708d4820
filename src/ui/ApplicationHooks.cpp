#include "ui/ApplicationHooks.h"

namespace quillora {

void ApplicationHooks::endWith(const QObject *dependency)
{
    // No context object: the connection is one of the hooks, ended with
    // them, so it never outlives this.
    connections_.append(QObject::connect(dependency, &QObject::destroyed, [this] { end(); }));
}

void ApplicationHooks::end()
{
    // Taken out first: ending the one that runs now leaves the list alone.
    const QList<QMetaObject::Connection> ending = std::exchange(connections_, {});
    for (const QMetaObject::Connection &connection : ending)
        QObject::disconnect(connection);
}

} // namespace quillora
