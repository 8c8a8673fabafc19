#include "web/ParseHtml.h"

ParseHtml::ParseHtml(QObject *parent) : QObject(parent) {}

ParseHtml *ParseHtml::instance()
{
    static ParseHtml *self = new ParseHtml;
    return self;
}
