/*
 * Builds the about box from the given texts and sizes it to fit them. It then translates the box,
 * sets its fonts and styles the two clickable labels. A left-button release on Label_1 or Label_2
 * reaches this dialog's own event filter, which opens the maker's home page.
 */
#include "frmAbout.h"

#include "ui_frmAbout.h"

#include "common/Paths.h"
#include "common/Shell.h"
#include "common/TextHelpers.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowFunctions.h"

#include <QMouseEvent>

namespace kestrin {

namespace {
constexpr int WidthTwips = 5865;
constexpr int HeightTwips = 3615;
constexpr double TitlePointSize = 13.5;
} // namespace

frmAbout::frmAbout(QWidget* owner, const AboutTexts& texts)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(std::make_unique<Ui::frmAbout>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    // Set before the translation, which takes them as the native texts.
    setWindowTitle(texts.caption);
    m_ui->lblTitle->setText(texts.title);
    m_ui->lblDescription->setText(texts.description);
    // A hidden label takes no room in the layout, so the sizeHint below leaves out an empty
    // description.
    m_ui->lblDescription->setVisible(!texts.description.isEmpty());
    // A description may need more height than the box's own.
    setFixedSize(twipsToPixelsX(WidthTwips), std::max(twipsToPixelsY(HeightTwips), sizeHint().height()));
    m_ui->picIcon->setPixmap(QPixmap(InstallDir() + QStringLiteral("trayicon_on.png")));

    TranslateForm(*this);
    SetTahomaFont(this);
    QFont titleFont = m_ui->lblTitle->font();
    titleFont.setPointSizeF(TitlePointSize);
    m_ui->lblTitle->setFont(titleFont);
    // This is set after TranslateForm, so the version number is not taken as one of the native
    // texts.
    m_ui->lblVersion->setText(QStringLiteral("Version ") + AppVersionText());

    // The address looks like a link: the highlight colour, underlined (set in the form).
    QPalette linkPalette = m_ui->Label_1->palette();
    // The text takes the palette's Highlight colour of the label itself.
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Highlight));
    m_ui->Label_1->setPalette(linkPalette);
    // Both labels send their events through eventFilter, where a click opens the page.
    for (QLabel* label : {m_ui->Label_1, m_ui->Label_2})
        label->installEventFilter(this);
}

frmAbout::~frmAbout() = default;

QString frmAbout::homePage()
{
    return QStringLiteral("https://") + QLatin1String(MakerSiteHost) + u'/';
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only the release of the left button opens the page, and returning true consumes it. Every
    // other event goes on to QDialog.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenWebPage(homePage());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kestrin
