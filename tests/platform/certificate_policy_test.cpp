// The wildcard rule of our certificate policy on names that a test CA's
// servers do not show one by one: a wildcard that is not the whole left-most
// label, one directly above a top-level label, one that would stand for a part
// of an address, and the sound forms beside them. The other rules run on real
// certificates in tls_channel_test.cpp.
#include "platform/certificate_policy.h"

#include <gtest/gtest.h>

namespace {

CertificateFacts Leaf(std::vector<std::string> names)
{
    CertificateFacts facts;
    facts.subject = "CN=leaf";
    facts.dnsNames = std::move(names);
    return facts;
}

TEST(CertificatePolicy, AWildcardIsTheWholeLeftMostLabelWithTwoLabelsToItsRight)
{
    struct Case {
        const char* held;
        const char* checked;
        bool accepted;
    };
    const Case cases[] = {
        {"*.example.test", "smtp.example.test", true},
        {"*.EXAMPLE.test", "Smtp.example.TEST.", true}, // case and the root's dot do not count
        {"mail.example.test", "mail.example.test", true},
        {"*.test", "example.test", false},
        {"*.example.test", "a.b.example.test", true}, // more labels: no match of ours, the library's verdict stands
        {"mail*.example.test", "mail1.example.test", false},
        {"*mail.example.test", "smtpmail.example.test", false},
        {"*.0.0.1", "127.0.0.1", false},                 // never a part of an address
        {"*.168.1.example", "192.168.1.example", false}, // nor labels that are numbers alone
    };
    for (const Case& c : cases) {
        TlsVerdict verdict = CheckCertificatePolicy({Leaf({c.held})}, c.checked);
        EXPECT_EQ(verdict.problem, c.accepted ? TlsCertificateProblem::kNone : TlsCertificateProblem::kWrongName)
            << c.held << " for " << c.checked << ": " << verdict.reason;
    }
}

TEST(CertificatePolicy, ASoundNameBesideAnUnsoundWildcardIsEnough)
{
    EXPECT_EQ(CheckCertificatePolicy({Leaf({"*.test", "example.test"})}, "example.test").problem,
              TlsCertificateProblem::kNone);
}

TEST(CertificatePolicy, TheTrustAnchorsOwnSignatureAndAnUnknownKeySizeAreNotJudged)
{
    CertificateFacts leaf = Leaf({"mail.example.test"});
    leaf.signatureOid = "1.2.840.113549.1.1.11"; // sha256WithRSAEncryption
    leaf.keyOid = "1.2.840.113549.1.1.1";
    leaf.keyBits = 0;
    CertificateFacts root;
    root.subject = "CN=root";
    root.signatureOid = "1.2.840.113549.1.1.5"; // sha1WithRSAEncryption
    root.isAuthority = true;
    root.trustAnchor = true;
    EXPECT_EQ(CheckCertificatePolicy({leaf, root}, "mail.example.test").problem, TlsCertificateProblem::kNone);
    root.trustAnchor = false;
    TlsVerdict verdict = CheckCertificatePolicy({leaf, root}, "mail.example.test");
    EXPECT_EQ(verdict.reason, "the certificate \"CN=root\" is signed with SHA-1, which is no longer safe");
}

TEST(CertificatePolicy, KnownCurvesHaveTheirSizes)
{
    EXPECT_EQ(CurveBits("1.2.840.10045.3.1.7"), 256u); // P-256
    EXPECT_EQ(CurveBits("1.3.132.0.34"), 384u);        // P-384
    EXPECT_EQ(CurveBits("1.2.840.10045.3.1.1"), 192u); // P-192, too small
    EXPECT_EQ(CurveBits("1.2.3"), 0u);
}

} // namespace
