// The token endpoint's JSON (RFC 6749 5.1 and 5.2), from the plain success to
// the forms the hosted endpoints and odd servers send: numbers and strings for
// expires_in, escapes, nested and extra members, and what is no token.
#include "oauth/token_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TokenResponse, WhatIsTakenFromTheJson)
{
    const struct {
        const char* name;
        std::string body;
        TokenAnswer answer;
        const char* token;
        int64_t expiresIn;
        const char* error;
        const char* description;
    } cases[] = {
        {"success", R"({"access_token":"2YotnFZFEjr1zCsicMWpAA","token_type":"example","expires_in":3600})",
         TokenAnswer::kToken, "2YotnFZFEjr1zCsicMWpAA", 3600, "", ""},
        {"expires_in as a string", R"({"token_type":"Bearer","expires_in":"3599","access_token":"eyJ0"})",
         TokenAnswer::kToken, "eyJ0", 3599, "", ""},
        {"expires_in as a fraction", R"({"access_token":"t","expires_in":3599.9})", TokenAnswer::kToken, "t", 3599, "",
         ""},
        {"expires_in not said", R"({"access_token":"t"})", TokenAnswer::kToken, "t", -1, "", ""},
        {"expires_in not a number", R"({"access_token":"t","expires_in":"soon"})", TokenAnswer::kToken, "t", -1, "",
         ""},
        {"spaces, escapes, extra and nested members",
         "{\n \"nested\" : {\"access_token\":\"no\", \"expires_in\": 1},\n \"list\":[{\"access_token\":\"no\"}],\n"
         " \"access_token\" :\t\"a\\u002db\\/c\\\\d\\\"e\" , \"extra\":null, \"ok\":true, \"n\":-1e3 }",
         TokenAnswer::kToken, "a-b/c\\d\"e", -1, "", ""},
        {"an error of RFC 6749 5.2",
         R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided.","error_codes":[7000215]})",
         TokenAnswer::kNoToken, "", -1, "invalid_client", "AADSTS7000215: Invalid client secret provided."},
        {"an error text with bytes no message shows",
         "{\"error\":\"bad\\u0007\\r\\n\",\"error_description\":\"caf\\u00e9\"}", TokenAnswer::kNoToken, "", -1,
         "bad???", "caf??"},
        {"an empty token", R"({"access_token":""})", TokenAnswer::kNoToken, "", -1, "", ""},
        {"a token that is no string", R"({"access_token":12345})", TokenAnswer::kNoToken, "", -1, "", ""},
        {"an array", R"([{"access_token":"t"}])", TokenAnswer::kNotJson, "", -1, "", ""},
        {"html", "<html><body>500</body></html>", TokenAnswer::kNotJson, "", -1, "", ""},
        {"cut short", R"({"access_token":"abc)", TokenAnswer::kNotJson, "", -1, "", ""},
        {"trailing bytes", R"({"access_token":"t"} x)", TokenAnswer::kNotJson, "", -1, "", ""},
        {"empty", "", TokenAnswer::kNotJson, "", -1, "", ""},
        {"a form", "access_token=t&expires_in=1", TokenAnswer::kNotJson, "", -1, "", ""},
    };
    for (const auto& c : cases) {
        TokenResponse response;
        EXPECT_EQ(ReadTokenResponse(c.body, response), c.answer) << c.name;
        EXPECT_EQ(response.accessToken.Text(), c.token) << c.name;
        EXPECT_EQ(response.expiresIn, c.expiresIn) << c.name;
        EXPECT_EQ(response.error, c.error) << c.name;
        EXPECT_EQ(response.errorDescription, c.description) << c.name;
    }
}

TEST(TokenResponse, ErrorTextsAreCut)
{
    TokenResponse response;
    std::string body = "{\"error\":\"x\",\"error_description\":\"" + std::string(5000, 'd') + "\"}";
    EXPECT_EQ(ReadTokenResponse(body, response), TokenAnswer::kNoToken);
    EXPECT_EQ(response.errorDescription, std::string(kErrorTextLimit, 'd'));
}

TEST(TokenResponse, DeepNestingIsNoCrash)
{
    TokenResponse response;
    std::string body = "{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + ",\"access_token\":\"t\"}";
    EXPECT_EQ(ReadTokenResponse(body, response), TokenAnswer::kToken);
}

} // namespace
