#include "dyndns.h"

#include "https/https_request.h"

namespace dvr::server {

std::string DynDnsUrl(const DynDnsSettings& dns) {
  std::string base = dns.service;
  if (base.rfind("https://", 0) != 0) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/service/snd_ip.asp?M_ID=" + PercentEncode(dns.id) + "&M_PWD=" + PercentEncode(dns.password);
}

void RegisterDynDns(const DynDnsSettings& dns, const std::function<void(const std::string&)>& debug) {
  debug("DDNS: enter SetDns\n");
  debug(std::string("DDNS: enable ") + (dns.enable ? "1" : "0") + "\n");
  if (!dns.enable) return;
  const std::string url = DynDnsUrl(dns);
  if (url.empty()) {
    debug("DDNS: no https service address in the settings\n");
    return;
  }
  const Status st = HttpsGet(url, 15);
  debug(st.ok() ? std::string("DDNS: registered\n") : "DDNS: " + st.message() + "\n");
}

}  // namespace dvr::server
