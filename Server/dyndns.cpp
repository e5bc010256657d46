/*
 * Builds the registration request from the settings, sends it once and tells a callback each step.
 * An empty URL is the shared sign of an unusable address: the notice is chosen by it and the
 * registration stops on it, so the two agree on what is refused.
 */
#include "dyndns.h"

#include <cstdio>

#include "https/https_request.h"
#include "settings/system_sections.h"

namespace dvr::server {

std::string DynDnsUrl(const DynDnsSettings& dns) {
  std::string base = dns.service;
  if (base.rfind("https://", 0) != 0) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/service/snd_ip.asp?M_ID=" + PercentEncode(dns.id) + "&M_PWD=" + PercentEncode(dns.password);
}

std::string DynDnsNotice(const DynDnsSettings& dns) {
  // Unread or disabled settings are silent, as is a usable address; past this point only the
  // wording is chosen.
  if (!dns.read || !dns.enable || !DynDnsUrl(dns).empty()) return {};
  const std::string where = std::string(kDynDnsServiceKey) + " in section [" + kDynDnsSection + "] of VelmarDvrSet.ini";
  if (dns.service.empty())
    return "Server: dynamic DNS is on, but no registration service address is set: nothing is registered. "
           "Set the service's https address as " + where + ".";
  return "Server: dynamic DNS is on, but the registration service address (" + where +
         ") is not an https address: nothing is registered.";
}

void RegisterDynDns(const DynDnsSettings& dns, const std::function<void(const std::string&)>& debug) {
  debug("DDNS: enter SetDns\n");
  char line[160];
  std::snprintf(line, sizeof line, "SectionName:%s   KeyName:%s   ReturnCode:%04d   DynDnsInfo.DnsEnable:%04d\n",
                kDynDnsSection, "INFO", dns.read ? 1 : 0, int(dns.enable));
  debug(line);
  if (!dns.read || !dns.enable) return;
  const std::string url = DynDnsUrl(dns);
  if (url.empty()) {
    debug("DDNS: no https service address in the settings\n");
    return;
  }
  // Waits for the answer, and a failure is only reported to the callback: there is no second try.
  const Status st = HttpsGet(url, 15);
  debug(st.ok() ? std::string("DDNS: registered\n") : "DDNS: " + st.message() + "\n");
}

}  // namespace dvr::server
