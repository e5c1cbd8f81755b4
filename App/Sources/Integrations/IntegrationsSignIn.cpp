// The browser sign-in: a loopback listener for the redirect, the consent page in the browser,
// the wait for the browser on a worker (ended after five minutes by the TaskTimer, so an
// abandoned browser does not leave the coordinator busy for ever), the code traded for a token
// and the token stored. Every failure of the listener, the wait, the exchange or the store ends
// in one place (signInFailed), which alone writes the failure log.
#include <Integrations/IntegrationsCoordinator.h>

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
};

void IntegrationsCoordinator::signIn(IntegrationService service) {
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
    // 3.
    setBusy(true);
    setStatus(QStringLiteral("Warte auf die Zustimmung im Browser…"));
    auto run = std::make_shared<SignInRun>();
    run->service = service;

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
    std::weak_ptr<ti::LoopbackRedirectListener> listener = run->listener;
    timer_->sleep(signInTimeout, run->timeout.get_token(), this, [listener](bool completed) {
        if (!completed) return;
        if (const auto waiting = listener.lock()) waiting->stop();
    });
    calls_.attempt([listener = run->listener](std::stop_token) { return listener->waitForRedirect(); },
                   [this, run](Attempt<ti::LoopbackRedirectListener::Redirect> outcome) {
                       run->timeout.request_stop();
                       run->listener->stop();
                       if (!outcome.value) {
                           signInFailed(run, outcome.error);
                           return;
                       }
                       redirectArrived(run, *outcome.value);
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
    run->timeout.request_stop();
    if (run->listener) run->listener->stop();
    setBusy(false);
}

}  // namespace pelmora
