// Our own certificate policy, the same on every platform, applied to the
// chain the TLS library built and accepted (or refused for a reason this
// policy also covers, so that both platforms name the fault alike). Each
// tls.cpp extracts the facts below from every certificate of the chain and
// hands them here; the rules are one table in certificate_policy.cpp:
//
//   - no MD5 (or MD2) or SHA-1 signature on any certificate below the trust anchor;
//   - RSA keys of at least 2048 bits, EC keys of at least 256 bits, on every certificate;
//   - a certificate above the leaf must be a certificate authority;
//   - an extended key usage, where a certificate has one, must include server
//     authentication (or any purpose);
//   - a wildcard stands for the whole left-most label only, with at least two
//     labels to its right, and never for a part of an IP address.
//
// Name constraints are the library's to check: both report them as errors of
// the chain, which the caller refuses before this policy runs.
#pragma once

#include <string>
#include <vector>

#include "platform/tls.h"

// What a certificate says, as the library read it.
struct CertificateFacts {
    std::string subject;               // the distinguished name, for the message
    std::string signatureOid;          // the algorithm the issuer signed it with
    std::string keyOid;                // the subject's public key algorithm
    unsigned keyBits = 0;              // the key's size (the curve's for EC); 0 when unknown, not judged
    bool hasKeyUsages = false;         // has the extended key usage extension
    bool serverAuth = false;           // ... and it names server authentication or any purpose
    bool isAuthority = false;          // basic constraints with CA set
    bool trustAnchor = false;          // the trusted root the chain ends in
    std::vector<std::string> dnsNames; // the leaf's DNS names (the CN when it has none)
};

// The chain leaf first, the trust anchor (when the library names it) last.
// kNone with an empty reason when every rule holds; otherwise the problem
// (kWrongName for a name, kOther for the rest) and our text, which names the
// certificate by its subject.
TlsVerdict CheckCertificatePolicy(const std::vector<CertificateFacts>& chain, const std::string& checkName);

// The bits of a named elliptic curve given as its OID, 0 for one not known.
unsigned CurveBits(const std::string& curveOid);

// Whether the policy runs after the library's verdict: on acceptance, and on
// the library's refusals that the policy covers as well (a name, a use, an
// algorithm, an authority), so that its text names the fault alike on every
// platform. A chain without trust or out of its dates keeps the library's.
bool PolicyJudges(TlsCertificateProblem libraryProblem);
