#pragma once
// The one dynamic-DNS registration at start: an HTTPS request of
// <service>/service/snd_ip.asp?M_ID=<id>&M_PWD=<password>, the service being
// the https address under SERVICEURL of section SETUP_DYNDNSINFO and the two
// values percent-encoded. Neither the address nor the ID or password is ever
// written to any output.
#include <functional>
#include <string>

#include "base/status.h"
#include "server_settings.h"

namespace dvr::server {

// The request address; empty when the service address is not an https address.
std::string DynDnsUrl(const DynDnsSettings& dns);

// What the server says on its error output at start when registration is on
// but no https service address is set (nothing is registered then); empty
// when registration is off or can be made.
std::string DynDnsNotice(const DynDnsSettings& dns);

// Runs the registration when it is enabled; `debug` receives the steps.
// Blocking (bounded by the request's time-out): call it off the UI thread.
void RegisterDynDns(const DynDnsSettings& dns, const std::function<void(const std::string&)>& debug);

}  // namespace dvr::server
