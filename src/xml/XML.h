// The whole XML library in one include: the node tree, the document, the parser and loader.
#pragma once

#include "xml/XMLAttribute.h"
#include "xml/XMLCData.h"
#include "xml/XMLCodes.h"
#include "xml/XMLComment.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocType.h"
#include "xml/XMLDocument.h"
#include "xml/XMLDocumentLoader.h"
#include "xml/XMLElement.h"
#include "xml/XMLName.h"
#include "xml/XMLNode.h"
#include "xml/XMLNodeList.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLParser.h"
#include "xml/XMLParserCallback.h"
#include "xml/XMLStream.h"
