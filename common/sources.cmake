target_sources(kvcore PRIVATE common/NumText.cpp common/CsvRows.cpp common/BoundedFile.cpp common/Utf8.cpp common/Gbk.cpp common/ChineseFont.cpp
  common/NetTarget.cpp common/Rfc2217.cpp common/NumberList.cpp)
