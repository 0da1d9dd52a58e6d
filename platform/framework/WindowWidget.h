#pragma once
// The Qt widget behind a window: it turns Qt events into messages for its
// window object. Internal to the framework.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

class TWindow;

class TWindowWidget : public QWidget {
public:
    TWindowWidget(TWindow* owner, QWidget* parent);
    TWindow* Owner() const { return owner_; }
    void Detach() { owner_ = nullptr; }
    void SetOwner(TWindow* owner) { owner_ = owner; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void Mouse(QMouseEvent* e, unsigned message);
    void Key(QKeyEvent* e, unsigned message);
    TWindow* owner_;
};
