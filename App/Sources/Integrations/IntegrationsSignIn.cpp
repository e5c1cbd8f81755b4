// The browser sign-in: a loopback listener for the redirect, the consent page in the browser,
// the wait for the browser on a worker (ended after five minutes by the TaskTimer, so an
// abandoned browser does not leave the coordinator busy for ever, or by the user's cancel from
// the sheet; both end through the listener's stop), the code traded for a token
// and the token stored. Every failure of the listener, the wait, the exchange or the store ends
// in one place (signInFailed), which alone writes the failure log.
#include <Integrations/IntegrationsCoordinator.h>

#include <stdexcept>
#include <string>

#include <TesselIntegrations/OAuthFlow.h>

#include <Common/TaskTimer.h>

namespace pelmora {

namespace ti = tessel::integrations;

namespace {

// The failure as the log may show it: the token endpoint's answer is cut off (the status keeps
// it), since a broken endpoint might echo what it was sent.
std::string loggedDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ti::OAuthFlow::Failure& failure) {
        switch (failure.kind()) {
            case ti::OAuthFlow::Failure::Kind::tokenRequestFailed:
                return "Token-Anfrage fehlgeschlagen (HTTP " + std::to_string(failure.status()) + ")";
            case ti::OAuthFlow::Failure::Kind::malformedTokenResponse: return "Token-Antwort nicht lesbar";
            default: return failure.description();
        }
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unbekannter Fehler";
    }
}

}  // namespace

struct IntegrationsCoordinator::SignInRun {
    IntegrationService service{};
    std::shared_ptr<ti::LoopbackRedirectListener> listener;
    std::shared_ptr<const ti::OAuthFlow> flow;
    ti::OAuthFlow::Session session;
    std::string redirectURI;   // empty until the listener is up
    std::stop_source timeout;  // stopped when the wait has ended some other way
    // Why the listener was stopped while the browser was awaited: both end the wait the same way.
    enum class Stop { none, timedOut, cancelled };
    Stop stop = Stop::none;
};

namespace {

// The wait for the browser ran out: a failure of its own, not the listener's "abgebrochen".
class SignInTimedOut : public std::runtime_error {
public:
    SignInTimedOut()
        : std::runtime_error("Zeitüberschreitung: Der Browser hat sich innerhalb von " +
                             std::to_string(IntegrationsCoordinator::signInTimeout.count()) +
                             " Minuten nicht zurückgemeldet.") {}
};

}  // namespace

void IntegrationsCoordinator::cancelSignIn() {
    const std::shared_ptr<SignInRun> run = signInRun_.lock();
    if (!run || run->stop != SignInRun::Stop::none) return;
    run->stop = SignInRun::Stop::cancelled;
    run->timeout.request_stop();
    if (run->listener) run->listener->stop();
}

void IntegrationsCoordinator::signIn(IntegrationService service) {
    loadSecrets();  // the client secret goes into the flow
    // 1. the client ID as entered
    if (settings_.clientID.empty()) {
        setStatus(QStringLiteral("Erst eine OAuth-Client-ID eintragen."));
        return;
    }
    // 2.
    std::optional<ti::OAuthFlow::Configuration> configuration = ti::OAuthFlow::Configuration::google(
        settings_.clientID,
        settings_.clientSecret.empty() ? std::nullopt : std::optional<std::string>(settings_.clientSecret), service,
        hosts_);
    if (!configuration) {
        setStatus(displayName(service) + QStringLiteral(" benutzt keinen OAuth-Anmeldefluss, ") +
                  QStringLiteral("sondern einen API-Schlüssel."));
        return;
    }
    // 3. The run is known before isBusy changes, so the sheet shows its cancel at once.
    auto run = std::make_shared<SignInRun>();
    run->service = service;
    signInRun_ = run;
    setBusy(true);
    setStatus(QStringLiteral("Warte auf die Zustimmung im Browser…"));

    // 4. - 5. Binding is quick; the listener answers the browser on a thread of its own.
    run->listener = std::make_shared<ti::LoopbackRedirectListener>();
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    listeners_.push_back(run->listener);
    try {
        run->listener->start();
        run->redirectURI = run->listener->redirectURI();
        // 6.
        run->flow = std::make_shared<const ti::OAuthFlow>(std::move(*configuration), transport_);
        ti::OAuthFlow::AuthorizationRequest request = run->flow->authorizationURL(run->redirectURI);
        run->session = std::move(request.session);
        // 7.
        const QUrl consent(QString::fromStdString(request.url), QUrl::StrictMode);
        if (!consent.isValid() || consent.scheme().isEmpty() || consent.host().isEmpty()) {
            setStatus(QStringLiteral("Die Anmelde-Adresse liess sich nicht bilden."));
            endSignIn(run);
            return;
        }
        // 8. the browser; whether it opened is not known here
        openBrowser_(consent);
    } catch (...) {
        signInFailed(run, std::current_exception());
        return;
    }
    waitForBrowser(run);
}

void IntegrationsCoordinator::waitForBrowser(const std::shared_ptr<SignInRun>& run) {
    // 9. An abandoned browser ends the wait after the time-out, through the listener's stop.
    std::weak_ptr<SignInRun> waiting = run;
    timer_->sleep(signInTimeout, run->timeout.get_token(), this, [waiting](bool completed) {
        if (!completed) return;
        const auto stopped = waiting.lock();
        if (!stopped || stopped->stop != SignInRun::Stop::none) return;
        stopped->stop = SignInRun::Stop::timedOut;
        stopped->listener->stop();
    });
    calls_.attempt([listener = run->listener](std::stop_token) { return listener->waitForRedirect(); },
                   [this, run](Attempt<ti::LoopbackRedirectListener::Redirect> outcome) {
                       run->timeout.request_stop();
                       run->listener->stop();
                       signInRun_.reset();
                       if (outcome.value) {
                           // A redirect that came in before the stop still counts.
                           redirectArrived(run, *outcome.value);
                       } else if (run->stop == SignInRun::Stop::cancelled) {
                           // The user's own cancel is no failure: nothing goes to the log.
                           setStatus(QString::fromUtf8(ti::LoopbackRedirectListener::Failure::cancelled().what()));
                           endSignIn(run);
                       } else if (run->stop == SignInRun::Stop::timedOut) {
                           signInFailed(run, std::make_exception_ptr(SignInTimedOut()));
                       } else {
                           signInFailed(run, outcome.error);
                       }
                   });
}

void IntegrationsCoordinator::redirectArrived(const std::shared_ptr<SignInRun>& run,
                                              const ti::LoopbackRedirectListener::Redirect& redirect) {
    // 10.
    if (redirect.error) {
        setStatus(QStringLiteral("Die Anmeldung wurde abgelehnt: ") + QString::fromStdString(*redirect.error));
        endSignIn(run);
        return;
    }
    if (!redirect.code || !redirect.state) {
        setStatus(QStringLiteral("Die Antwort des Browsers enthielt keinen Code."));
        endSignIn(run);
        return;
    }
    // 11. - 12. exchange and store one after the other on a worker
    calls_.attempt(
        [flow = run->flow, session = run->session, code = *redirect.code, state = *redirect.state,
         credentials = credentials_, service = run->service](std::stop_token) {
            const ti::OAuthToken token = flow->exchange(code, state, session);
            credentials->save(ti::IntegrationCredential::oauth(token), service);
            return token.refreshToken.has_value();
        },
        [this, run](Attempt<bool> outcome) {
            if (!outcome.value) {
                signInFailed(run, outcome.error);
                return;
            }
            refreshAuthorized();
            QString text = displayName(run->service) + QStringLiteral(": angemeldet.");
            if (!*outcome.value) {
                text += QStringLiteral(" Ohne refresh_token — die Anmeldung läuft in einer Stunde ab.");
            }
            setStatus(text);
            endSignIn(run);
        });
}

void IntegrationsCoordinator::signInFailed(const std::shared_ptr<SignInRun>& run, const std::exception_ptr& error) {
    // 13. The stored credential and `authorized` stay as they were.
    (void)failureLog_.append(signInFailureMessage(run->service, run->redirectURI, error));
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        description = QString::fromUtf8(failure.what());
    } catch (...) {
        description = QStringLiteral("unbekannter Fehler");
    }
    setStatus(QStringLiteral("Anmeldung fehlgeschlagen: ") + description);
    endSignIn(run);
}

std::string IntegrationsCoordinator::signInFailureMessage(IntegrationService service, const std::string& redirectURI,
                                                          const std::exception_ptr& error) {
    std::string message = "service=";
    message += ti::IntegrationServices::rawValue(service);
    message += " redirect=" + redirectURI + " fehler=" + loggedDescription(error);
    return message;
}

void IntegrationsCoordinator::endSignIn(const std::shared_ptr<SignInRun>& run) {
    if (signInRun_.lock() == run) signInRun_.reset();
    run->timeout.request_stop();
    if (run->listener) run->listener->stop();
    setBusy(false);
}

}  // namespace pelmora
