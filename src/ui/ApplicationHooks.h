#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <utility>

namespace quillora {

// A widget's connections to application-wide senders that fire while
// widgets are being destroyed: the keyboard focus moves and the input
// method follows it as a focused widget or its window goes. A slot run then
// can find its own widget half gone: the widget's members are destroyed
// right after its destructor's body, its children only later in ~QWidget
// (the focused one among them), while Qt ends its connections only in
// ~QObject, after both.
//
// Held as the widget's last member, so that it is the first to go, the
// hooks end as soon as the destructor's body has run and before any other
// member is destroyed; `end()` ends them sooner. `endWith` ends them also
// when an object the slots rely on goes first.
class ApplicationHooks {
public:
    ApplicationHooks() = default;
    ApplicationHooks(const ApplicationHooks &) = delete;
    ApplicationHooks &operator=(const ApplicationHooks &) = delete;
    ~ApplicationHooks() { end(); }

    template <typename Sender, typename Signal, typename Context, typename Slot>
    void connect(const Sender *sender, Signal signal, const Context *context, Slot &&slot)
    {
        connections_.append(QObject::connect(sender, signal, context, std::forward<Slot>(slot)));
    }
    // Ends every hook when `dependency` is destroyed.
    void endWith(const QObject *dependency);
    void end();

private:
    QList<QMetaObject::Connection> connections_;
};

} // namespace quillora
