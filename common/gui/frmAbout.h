#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class frmAbout;
}

namespace kestrin {

// The texts that name a program in its about box; the main program's by default.
struct AboutTexts {
    QString caption = QStringLiteral("About Kestrin");
    QString title = QStringLiteral("Kestrin");
    QString description; // none shown when empty
};

// The about box: the program's name and version and a link to the maker's home page. It
// exists while it is shown (deletes itself when closed): create it with new.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner, const AboutTexts& texts = {});
    ~frmAbout() override;

    // The maker's home page, opened by a click on the address or the company line.
    static QString homePage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::frmAbout> m_ui;
};

} // namespace kestrin
