#pragma once

// The applications of the launcher page; each also has a module page and can
// be found by the search page.
struct PortalApp
{
    const char *path;
    const char *title;
    const char *glyph;
    const char *colour;
    const char *kind;   // "email" and "todo" show their counts
};

inline constexpr PortalApp kPortalApps[] = {
    {"/email/index", "邮件", "邮", "#3c8dde", "email"},
    {"/sms/index", "事务提醒", "事", "#f0883e", "todo"},
    {"/addressbook/index", "通讯录", "通", "#35b37e", ""},
    {"/calendar/index", "日程", "日", "#8e6bd8", ""},
    {"/Notes/index", "便签", "便", "#e0a800", ""},
    {"/notice/index", "公告通知", "公", "#e2574c", ""},
    {"/document/index", "公文管理", "文", "#2bb3c0", ""},
};
