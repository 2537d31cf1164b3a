#ifndef QZ_XML_PARSER_CPL_CPL_PARSER_H
#define QZ_XML_PARSER_CPL_CPL_PARSER_H

// The CPL document classes: the XML object model of CPL module, project and
// stream schema files. Every class is a template over a type bundle
// (cpl_types.h); cpl_parser_basic.h instantiates them for this library.
// Elements are in the CPL namespace, attributes unqualified.
//
//   CplBase                      cpl_base.h          name, comment, source, parent
//   CplStreamBase ... CplStream  cpl_streams.h       inputs, outputs, local streams
//   CplStatements                cpl_statements.h    blocks of ZQL text
//   FlowGraphObj                 flow_graph_obj.h    flow-diagram positions
//   CplModuleParam               cpl_module_param.h  typed module parameters
//   CplValueBase ... CplParamValue  cpl_values.h     values bound by a load
//   CplLoadBase, CplLoadModule, CplLoadAdapter  cpl_load.h
//   CplDefineModule              cpl_define_module.h the module file's root
//   CplOptions, CplProject       cpl_project.h       the project file's root
//   CplStreamSchema, CplColumn   cpl_stream_schema.h the stream schema's root

#include "qz_xml_parser/cpl/cpl_base.h"
#include "qz_xml_parser/cpl/cpl_define_module.h"
#include "qz_xml_parser/cpl/cpl_load.h"
#include "qz_xml_parser/cpl/cpl_module_param.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"
#include "qz_xml_parser/cpl/cpl_project.h"
#include "qz_xml_parser/cpl/cpl_statements.h"
#include "qz_xml_parser/cpl/cpl_stream_schema.h"
#include "qz_xml_parser/cpl/cpl_streams.h"
#include "qz_xml_parser/cpl/cpl_types.h"
#include "qz_xml_parser/cpl/cpl_values.h"
#include "qz_xml_parser/cpl/flow_graph_obj.h"

#endif
