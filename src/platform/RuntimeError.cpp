/*
 * Builds the exceptions the program raises for run-time errors. Each one holds an error number,
 * its description (from describe when none is given), and a UTF-8 "number description" text that
 * what() returns.
 */
#include "platform/RuntimeError.h"

RuntimeError::RuntimeError(int number)
    : RuntimeError(number, describe(number))
{
}

// Members are initialised in declaration order, so `m_what` is built from the stored
// `m_description`; number 53 gives "53 " followed by its text. what() points into `m_what` and
// stays valid as long as the exception lives.
RuntimeError::RuntimeError(int number, QString description)
    : m_number(number)
    , m_description(std::move(description))
    , m_what((QString::number(number) + QLatin1Char(' ') + m_description).toUtf8())
{
}

QString RuntimeError::describe(int number)
{
    // The numbers named in ErrNo and a few bare numbers have their own text. Any other number, 0
    // and negatives included, falls to the generic text.
    switch (number) {
    case 3:
        return QStringLiteral("GoSub なしで Return が実行されました。");
    case ErrNo::InvalidCall:
        return QStringLiteral("プロシージャの呼び出し、または引数が不正です。");
    case ErrNo::Overflow:
        return QStringLiteral("オーバーフローしました。");
    case 7:
        return QStringLiteral("メモリが不足しています。");
    case ErrNo::SubscriptOutOfRange:
        return QStringLiteral("インデックスが有効範囲にありません。");
    case 11:
        return QStringLiteral("0 で除算しました。");
    case ErrNo::TypeMismatch:
        return QStringLiteral("型が一致しません。");
    case ErrNo::BadFileName:
        return QStringLiteral("ファイル名または番号が不正です。");
    case ErrNo::FileNotFound:
        return QStringLiteral("ファイルが見つかりません。");
    case 55:
        return QStringLiteral("ファイルは既に開かれています。");
    case ErrNo::DeviceIo:
        return QStringLiteral("デバイス I/O エラーです。");
    case 61:
        return QStringLiteral("ディスクの空き容量が不足しています。");
    case 70:
        return QStringLiteral("書き込みできません。");
    case ErrNo::PathFileAccess:
        return QStringLiteral("パス名が無効です。");
    case 76:
        return QStringLiteral("パスが見つかりません。");
    case ErrNo::ObjectNotSet:
        return QStringLiteral("オブジェクト変数または With ブロック変数が設定されていません。");
    case 429:
        return QStringLiteral("ActiveX コンポーネントはオブジェクトを作成できません。");
    case ErrNo::IndexOutOfBounds:
        return QStringLiteral("インデックスが範囲を超えています。");
    case ErrNo::RequestTimedOut:
        return QStringLiteral("要求がタイムアウトしました。");
    default:
        return QStringLiteral("アプリケーション定義またはオブジェクト定義のエラーです。");
    }
}
