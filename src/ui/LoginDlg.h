// The sign-in dialog: the user picks a name and types the password; the dialog signs in through
// the caller's function and stays open on a wrong password.
#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The host of the product's alternate-market service; a user name holding "#" and this host
// signs in there, and the list shows the name without it.
inline constexpr char16_t kAlternateMarketHost[] = u"alt.pennloft.net";

class CLoginDlg : public QDialog {
public:
    // Signs user in with password; returns an HRESULT (negative on failure, the cause in its
    // low 16 bits).
    using SignInFunction = std::function<int32_t(const QString& user, const QString& password)>;

    CLoginDlg(void* ownerWindow, const QString& userName, const QStringList& users,
              SignInFunction signIn, QWidget* parent = nullptr);

    // The full user name: the preselected one, or after Sign in the chosen one.
    QString GetUserName() const { return m_userName; }
    // The shown form of a user name: without the alternate-market marker and what follows.
    static QString ShownName(const QString& userName);

    QComboBox* Users() const { return m_users; }
    QLineEdit* Password() const { return m_password; }
    QLabel* ErrorLine() const { return m_error; }
    QPushButton* SignInButton() const { return m_ok; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnSignIn();

    QString m_userName;
    SignInFunction m_signIn;
    QLabel* m_icon;
    QLabel* m_header;
    QComboBox* m_users;
    QLineEdit* m_password;
    QLabel* m_error;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
