#pragma once
// The one dynamic-DNS registration at start: an HTTPS request to the service
// address of the settings, with the registration ID and password as
// percent-encoded query values. The address is never written to any output.
#include <functional>
#include <string>

#include "base/status.h"
#include "server_settings.h"

namespace dvr::server {

// The request address; empty when the service address is not an https address.
std::string DynDnsUrl(const DynDnsSettings& dns);

// Runs the registration when it is enabled; `debug` receives the steps.
// Blocking (bounded by the request's time-out): call it off the UI thread.
void RegisterDynDns(const DynDnsSettings& dns, const std::function<void(const std::string&)>& debug);

}  // namespace dvr::server
