#include "platform/certificate_policy.h"

#include <algorithm>
#include <cctype>

namespace {

struct AlgorithmName {
    const char* oid;
    const char* name;
};

// Signatures over a hash that collisions have broken.
constexpr AlgorithmName kWeakSignatures[] = {
    {"1.2.840.113549.1.1.2", "MD2"},   // md2WithRSAEncryption
    {"1.2.840.113549.1.1.4", "MD5"},   // md5WithRSAEncryption
    {"1.2.840.113549.1.1.5", "SHA-1"}, // sha1WithRSAEncryption
    {"1.3.14.3.2.29", "SHA-1"},        // sha1WithRSASignature (OIW)
    {"1.2.840.10045.4.1", "SHA-1"},    // ecdsa-with-SHA1
    {"1.2.840.10040.4.3", "SHA-1"},    // dsa-with-sha1
};

struct KeyMinimum {
    const char* oid;
    const char* name;
    unsigned bits;
};

constexpr KeyMinimum kKeyMinimums[] = {
    {"1.2.840.113549.1.1.1", "RSA", 2048},  // rsaEncryption
    {"1.2.840.113549.1.1.10", "RSA", 2048}, // RSASSA-PSS
    {"1.2.840.10045.2.1", "EC", 256},       // id-ecPublicKey
};

struct Curve {
    const char* oid;
    unsigned bits;
};

constexpr Curve kCurves[] = {
    {"1.2.840.10045.3.1.7", 256}, {"1.3.132.0.34", 384},        {"1.3.132.0.35", 521},
    {"1.3.132.0.10", 256},        {"1.2.840.10045.3.1.1", 192}, {"1.3.132.0.33", 224},
};

std::string Quoted(const CertificateFacts& facts) { return "the certificate \"" + facts.subject + "\""; }

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!text.empty() && text.back() == '.') text.pop_back(); // the root's empty label
    return text;
}

std::vector<std::string> Labels(const std::string& name)
{
    std::vector<std::string> labels;
    size_t start = 0;
    for (size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
        labels.push_back(name.substr(start, dot - start));
    labels.push_back(name.substr(start));
    return labels;
}

bool IsNumber(const std::string& label)
{
    return !label.empty() && std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsIpLiteral(const std::string& name)
{
    if (name.find(':') != std::string::npos) return true;
    std::vector<std::string> labels = Labels(name);
    return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), IsNumber);
}

// A wildcard in the left-most label as any library may read it: "*",
// "mail*", "*x" and the like, the rest of the name equal.
bool WildcardMayMatch(const std::vector<std::string>& pattern, const std::vector<std::string>& name)
{
    if (pattern.size() != name.size() || pattern[0].find('*') == std::string::npos) return false;
    return std::equal(pattern.begin() + 1, pattern.end(), name.begin() + 1);
}

// The name as the policy accepts it: equal, or a wildcard that is the whole
// left-most label above at least two labels, none of them a number alone
// (an address written as a name).
bool SoundMatch(const std::vector<std::string>& pattern, const std::vector<std::string>& name)
{
    if (pattern == name) return pattern[0].find('*') == std::string::npos;
    return WildcardMayMatch(pattern, name) && pattern[0] == "*" && pattern.size() >= 3 && !name[0].empty() &&
           !std::any_of(pattern.begin() + 1, pattern.end(), IsNumber);
}

using Rule = std::string (*)(const std::vector<CertificateFacts>& chain, size_t position, const std::string& name);

std::string WeakSignature(const std::vector<CertificateFacts>& chain, size_t position, const std::string&)
{
    const CertificateFacts& facts = chain[position];
    if (facts.trustAnchor) return ""; // its own signature vouches for nothing
    for (const AlgorithmName& entry : kWeakSignatures)
        if (facts.signatureOid == entry.oid)
            return Quoted(facts) + " is signed with " + entry.name + ", which is no longer safe";
    return "";
}

std::string WeakKey(const std::vector<CertificateFacts>& chain, size_t position, const std::string&)
{
    const CertificateFacts& facts = chain[position];
    for (const KeyMinimum& entry : kKeyMinimums)
        if (facts.keyOid == entry.oid && facts.keyBits != 0 && facts.keyBits < entry.bits)
            return Quoted(facts) + " has a " + std::to_string(facts.keyBits) + "-bit " + entry.name +
                   " key, fewer than the " + std::to_string(entry.bits) + " bits required";
    return "";
}

std::string NotAnAuthority(const std::vector<CertificateFacts>& chain, size_t position, const std::string&)
{
    const CertificateFacts& facts = chain[position];
    if (position == 0 || facts.isAuthority) return "";
    return Quoted(facts) + " issued \"" + chain[position - 1].subject + "\" but is not a certificate authority";
}

std::string NotForServers(const std::vector<CertificateFacts>& chain, size_t position, const std::string&)
{
    const CertificateFacts& facts = chain[position];
    if (!facts.hasKeyUsages || facts.serverAuth) return "";
    return Quoted(facts) + " has an extended key usage without server authentication";
}

std::string UnsoundWildcard(const std::vector<CertificateFacts>& chain, size_t position, const std::string& checkName)
{
    const CertificateFacts& facts = chain[position];
    if (position != 0 || checkName.empty()) return "";
    std::vector<std::string> name = Labels(Lower(checkName));
    bool address = IsIpLiteral(checkName);
    std::string unsound;
    for (const std::string& held : facts.dnsNames) {
        std::vector<std::string> pattern = Labels(Lower(held));
        if (!address && SoundMatch(pattern, name)) return "";
        if (unsound.empty() && WildcardMayMatch(pattern, name)) unsound = held;
    }
    if (unsound.empty()) return ""; // the library matched the name by what it holds; nothing of ours to judge
    if (address) return Quoted(facts) + " holds the wildcard \"" + unsound + "\", which never stands for an address";
    return Quoted(facts) + " matches " + checkName + " only by the wildcard \"" + unsound +
           "\"; a wildcard must be the whole left-most label with at least two labels to its right";
}

struct PolicyRule {
    Rule rule;
    TlsCertificateProblem problem;
};

// In the order the refusals are reported: the name last, since a name is
// worth nothing on a certificate that no one could trust.
constexpr PolicyRule kRules[] = {
    {NotAnAuthority, TlsCertificateProblem::kOther},
    {WeakSignature, TlsCertificateProblem::kOther},
    {WeakKey, TlsCertificateProblem::kOther},
    {NotForServers, TlsCertificateProblem::kOther},
    {UnsoundWildcard, TlsCertificateProblem::kWrongName},
};

} // namespace

TlsVerdict CheckCertificatePolicy(const std::vector<CertificateFacts>& chain, const std::string& checkName)
{
    for (const PolicyRule& entry : kRules) {
        for (size_t position = 0; position < chain.size(); ++position) {
            std::string reason = entry.rule(chain, position, checkName);
            if (!reason.empty()) return {entry.problem, reason};
        }
    }
    return {TlsCertificateProblem::kNone, ""};
}

unsigned CurveBits(const std::string& curveOid)
{
    for (const Curve& entry : kCurves)
        if (curveOid == entry.oid) return entry.bits;
    return 0;
}

bool PolicyJudges(TlsCertificateProblem libraryProblem)
{
    return libraryProblem == TlsCertificateProblem::kNone || libraryProblem == TlsCertificateProblem::kOther ||
           libraryProblem == TlsCertificateProblem::kWrongName;
}
