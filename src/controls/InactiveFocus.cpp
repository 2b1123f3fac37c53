#include "InactiveFocus.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWindow>

namespace fatura {
namespace {

// One per top-level window, a child of its QWindow. QWindow::focusObjectChanged is emitted for
// every move of the window's focus, active or not, before Qt sends any focus event; only the
// moves made while the window is inactive are handled here, the others get their events.
class FocusFollower : public QObject {
public:
    static constexpr const char* kName = "fatura_focus_follower";

    FocusFollower(QWindow* window, QWidget* topLevel) : QObject(window), topLevel_(topLevel)
    {
        setObjectName(QLatin1String(kName));
        connect(window, &QWindow::focusObjectChanged, this, &FocusFollower::moved);
    }

    void add(QWidget* field, std::function<void()> enter, std::function<void()> leave)
    {
        for (const Entry& e : std::as_const(entries_))
            if (e.field == field)
                return;
        entries_.append({field, std::move(enter), std::move(leave)});
    }

private:
    struct Entry {
        QPointer<QWidget> field;
        std::function<void()> enter;
        std::function<void()> leave;
    };

    void moved(QObject* now)
    {
        auto* widget = qobject_cast<QWidget*>(now);
        // Null while a window is torn down; another window's widget is no move inside this one.
        if (!topLevel_ || topLevel_->isActiveWindow() || !widget || widget->window() != topLevel_)
            return;
        entries_.removeIf([](const Entry& e) { return e.field.isNull(); });
        // The callbacks may run anything (the totals, a queued error box); work on a copy.
        const QList<Entry> entries = entries_;
        for (const Entry& e : entries)
            if (e.field && e.field != widget)
                e.leave();
        for (const Entry& e : entries)
            if (e.field && e.field == widget && widget->window() == topLevel_ && !topLevel_->isActiveWindow())
                e.enter();
    }

    QPointer<QWidget> topLevel_;
    QList<Entry> entries_;
};

class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* field, std::function<void()> enter, std::function<void()> leave)
        : QObject(field), field_(field), enter_(std::move(enter)), leave_(std::move(leave))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == field_ && event->type() == QEvent::Show)
            registerWithWindow();
        return QObject::eventFilter(watched, event);
    }

private:
    void registerWithWindow()
    {
        QWidget* topLevel = field_->window();
        QWindow* handle = topLevel->windowHandle();
        if (!handle || handle == registered_)
            return;
        registered_ = handle;
        auto* follower = static_cast<FocusFollower*>(
            handle->findChild<QObject*>(QLatin1String(FocusFollower::kName), Qt::FindDirectChildrenOnly));
        if (!follower)
            follower = new FocusFollower(handle, topLevel);
        follower->add(field_, enter_, leave_);
    }

    QWidget* field_;
    std::function<void()> enter_;
    std::function<void()> leave_;
    QPointer<QWindow> registered_;
};

} // namespace

void followInactiveFocus(QWidget* field, std::function<void()> enter, std::function<void()> leave)
{
    new ShowWatcher(field, std::move(enter), std::move(leave));
}

} // namespace fatura
